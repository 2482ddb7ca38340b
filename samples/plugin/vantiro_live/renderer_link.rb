# Finds the installed renderer (recorded by its setup program in
# %LOCALAPPDATA%\VANTIRO\vantiro_path.txt) and opens the model in it.
module VantiroStudio
  module RivaRare
    module RendererLink
      def self.renderer_path
        base = ENV['LOCALAPPDATA'] || ENV['APPDATA']
        return nil unless base
        note = File.join(base, 'VANTIRO', 'vantiro_path.txt')
        return nil unless File.file?(note)
        path = File.read(note, encoding: 'UTF-8').strip.delete('"')
        File.file?(path) ? path : nil
      end

      def self.send_active_model
        model = Sketchup.active_model
        exe = renderer_path
        if exe.nil?
          UI.messagebox('VANTIRO is not installed. Run VANTIRO_Setup.exe first.')
          return
        end
        if model.path.empty?
          UI.messagebox('Save the model before sending it to VANTIRO.')
          return
        end
        system(%("#{exe}" --load-project "#{model.path}"))
      end
    end
  end
end
